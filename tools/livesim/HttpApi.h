#pragma once

#include "World.h"

#include <memory>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace livesim {

class CommentServer;
class FlvSample;

// The HTTP side: every service operation, pictures and pages on one port, the paced FLV
// streams, and the /_sim/ control endpoints. Runs on cpp-httplib's own threads.
class HttpApi
{
public:
    HttpApi(World &world, const FlvSample &sample, CommentServer &comments);
    ~HttpApi();
    // Binds 127.0.0.1:port (0 = a free port); returns the port or -1.
    int bind(int port);
    void run();
    void stop();

private:
    void handle(const httplib::Request &req, httplib::Response &res);
    bool control(const httplib::Request &req, httplib::Response &res);
    bool applyFault(const json &fault, httplib::Response &res);
    void stream(qint64 roomId, const httplib::Request &req, httplib::Response &res);

    World &world_;
    const FlvSample &sample_;
    CommentServer &comments_;
    std::unique_ptr<httplib::Server> server_;
};

} // namespace livesim
