#pragma once

#include "World.h"

#include <memory>

namespace httplib {
class Server;
} // namespace httplib

namespace livesim {

class CommentServer;
class FlvSample;
class RealSizeSamples;

// The HTTP side: every service operation, pictures and pages on one port, the paced FLV
// streams, and the /_sim/ control endpoints, served through one table of routes
// (HttpApi.cpp). Runs on cpp-httplib's own threads.
class HttpApi
{
public:
    HttpApi(World &world, const FlvSample &sample, RealSizeSamples &realSize,
            CommentServer &comments);
    ~HttpApi();
    // Binds 127.0.0.1:port (0 = a free port); returns the port or -1.
    int bind(int port);
    void run();
    void stop();

private:
    World &world_;
    const FlvSample &sample_;
    RealSizeSamples &realSize_;
    CommentServer &comments_;
    std::unique_ptr<httplib::Server> server_;
};

} // namespace livesim
