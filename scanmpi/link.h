// The one thread of a rank that talks MPI: it sends what other threads queue,
// receives, and hands each message to the rank's handler on this thread.
// Between messages it sleeps a little longer each time, up to a millisecond,
// so that ranks waiting for work cost little on a shared host.
#ifndef SCANMPI_LINK_H
#define SCANMPI_LINK_H

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace scanmpi {

class Link {
  public:
    using Handler = std::function<void(int source, int tag, std::string payload)>;

    Link() = default;
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    // Starts the thread. each_turn runs on it between messages.
    void start(Handler on_message, std::function<void()> each_turn);
    // Queues a message; any thread may call it.
    void send(int rank, int tag, std::string payload);
    // Returns once every message queued so far is sent, and the thread is over.
    void stop();

  private:
    struct Outgoing {
        int rank;
        int tag;
        std::string payload;
    };
    struct InFlight;

    void loop();
    bool sendQueued(std::list<InFlight> &in_flight);
    bool receive();

    Handler on_message_;
    std::function<void()> each_turn_;
    std::mutex mutex_;
    std::deque<Outgoing> queue_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace scanmpi

#endif
