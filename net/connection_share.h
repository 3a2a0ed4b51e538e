#pragma once

// A cache of open connections that many transfers draw from, so the parts
// of a download reuse connections instead of opening new ones. Made by a
// Transport and understood only by the one that made it.
class ConnectionShare {
public:
    virtual ~ConnectionShare() = default;
    ConnectionShare(const ConnectionShare&) = delete;
    ConnectionShare& operator=(const ConnectionShare&) = delete;

protected:
    ConnectionShare() = default;
};
