#!/usr/bin/python3
"""A TCP proxy on 127.0.0.1 that holds every chunk it carries, in each
direction, for a fixed delay: a server DELAY_MS away (a round trip is twice
that), for a kernel without tc netem. Throughput is not limited: chunks are
delayed, not spaced. Usage: latency_proxy.py LISTEN_PORT TARGET_PORT DELAY_MS
Prints "listening" once it accepts connections."""
import asyncio, sys, time

listen_port, target_port, delay = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]) / 1000.0


async def carry(reader, writer):
    queue = asyncio.Queue()

    async def read():
        while True:
            data = await reader.read(256 * 1024)
            await queue.put((time.monotonic() + delay, data))
            if not data:
                return

    async def write():
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                break
            writer.write(data)
            await writer.drain()
        try:
            writer.write_eof()
        except OSError:
            pass

    try:
        await asyncio.gather(read(), write())
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()


async def serve(client_reader, client_writer):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(carry(client_reader, server_writer), carry(server_reader, client_writer))


async def main():
    server = await asyncio.start_server(serve, "127.0.0.1", listen_port, backlog=1024)
    print("listening", flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
