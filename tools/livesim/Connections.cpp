/*
 * Finds the process's own TCP sockets by walking its open file descriptors and shuts down those
 * whose local port matches and whose peer port the caller's predicate accepts.
 */
#include "Connections.h"

#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace livesim {
namespace {

// The port of an IPv4 or IPv6 address, or -1.
int portOf(const sockaddr_storage &address)
{
    // Ports are stored in network byte order; ntohs makes them comparable with the caller's plain
    // numbers.
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return -1;
}

} // namespace

int dropConnections(int localPort, const std::function<bool(int peerPort)> &pick)
{
    int dropped = 0;
    DIR *const fds = opendir("/proc/self/fd");
    if (!fds)
        return 0;
    while (const dirent *entry = readdir(fds)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue; // "." and ".."
        // The listing also holds ordinary files and the directory being read; the socket test
        // below passes them over.
        const int fd = std::atoi(entry->d_name);
        struct stat info = {};
        if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        sockaddr_storage local = {};
        sockaddr_storage peer = {};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        // The listening socket has no peer and stays.
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) != 0 ||
            portOf(local) != localPort ||
            getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0 ||
            !pick(portOf(peer)))
            continue;
        // Shut down but not closed: the descriptor still belongs to the thread serving it, and
        // closing it here could let its number be reused under that thread.
        if (shutdown(fd, SHUT_RDWR) == 0)
            ++dropped;
    }
    closedir(fds);
    return dropped;
}

} // namespace livesim
