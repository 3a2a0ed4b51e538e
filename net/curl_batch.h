#pragma once

#include "net/transfer_batch.h"

#include <memory>

// A TransferBatch over one libcurl multi handle: HTTP/2 streams share a
// connection per server, HTTP/1.1 transfers a few kept connections.
// Nothing when libcurl cannot make one.
std::unique_ptr<TransferBatch> makeCurlBatch(const BatchLimits& limits);
