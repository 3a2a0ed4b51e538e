#pragma once

// A connection kept open between the requests made on it, for a series of
// small requests to one server. Made by a Transport and understood only by
// the one that made it.
class KeptConnection {
public:
    virtual ~KeptConnection() = default;
    KeptConnection(const KeptConnection&) = delete;
    KeptConnection& operator=(const KeptConnection&) = delete;

protected:
    KeptConnection() = default;
};
