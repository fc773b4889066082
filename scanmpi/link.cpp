/*
 * Runs the MPI side of a rank on its own thread. Each turn of loop starts sends for what other
 * threads queued, drops sends that have completed, takes in up to 64 arrived messages, and then
 * runs each_turn. Queued messages move out under the mutex, so send never waits on MPI. stop only
 * sets a flag; loop returns once nothing is queued or in flight, so every message queued before
 * then still goes out.
 */
#include "scanmpi/link.h"

#include <mpi.h>

#include <chrono>
#include <climits>

namespace scanmpi {

// The payload stays beside its request until MPI_Test reports the send done, since MPI_Isend reads
// from it until then; list elements never move, so buffer and request keep their addresses.
struct Link::InFlight {
    std::string payload;
    MPI_Request request;
};

Link::~Link() {
    if (thread_.joinable()) stop();
}

void Link::start(Handler on_message, std::function<void()> each_turn) {
    on_message_ = std::move(on_message);
    each_turn_ = std::move(each_turn);
    thread_ = std::thread([this] { loop(); });
}

void Link::send(int rank, int tag, std::string payload) {
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({rank, tag, std::move(payload)});
}

void Link::stop() {
    stopping_ = true;
    thread_.join();
}

void Link::loop() {
    std::list<InFlight> in_flight;
    auto pause = std::chrono::microseconds(20);
    for (;;) {
        bool busy = sendQueued(in_flight);
        for (auto it = in_flight.begin(); it != in_flight.end();) {
            int done = 0;
            MPI_Test(&it->request, &done, MPI_STATUS_IGNORE);
            it = done ? in_flight.erase(it) : std::next(it);
        }
        // At most 64 receives a turn, so sends and each_turn still run while messages keep coming.
        for (int i = 0; i < 64 && receive(); ++i) busy = true;
        each_turn_();
        if (stopping_) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty() && in_flight.empty()) return;
        }
        if (busy) {
            pause = std::chrono::microseconds(20);
        } else {
            std::this_thread::sleep_for(pause);
            // On idle turns the pause goes 20, 40, 80, 160, 320, 640, then 1000 microseconds from
            // then on.
            pause = std::min(pause * 2, std::chrono::microseconds(1000));
        }
    }
}

// Starts sending every queued message; whether there were any.
bool Link::sendQueued(std::list<InFlight> &in_flight) {
    std::deque<Outgoing> queued;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queued.swap(queue_);
    }
    for (Outgoing &message : queued) {
        in_flight.push_back({std::move(message.payload), MPI_REQUEST_NULL});
        InFlight &sent = in_flight.back();
        MPI_Isend(sent.payload.data(), static_cast<int>(sent.payload.size()), MPI_BYTE,
                  message.rank, message.tag, MPI_COMM_WORLD, &sent.request);
    }
    return !queued.empty();
}

// Receives one message, if one has come, and hands it on.
bool Link::receive() {
    int arrived = 0;
    MPI_Status status;
    MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
    if (!arrived) return false;
    int size = 0;
    MPI_Get_count(&status, MPI_BYTE, &size);
    std::string payload(static_cast<std::size_t>(size), '\0');
    MPI_Recv(payload.data(), size, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
    // The handler runs on this thread, and the loop waits for it.
    on_message_(status.MPI_SOURCE, status.MPI_TAG, std::move(payload));
    return true;
}

}  // namespace scanmpi
