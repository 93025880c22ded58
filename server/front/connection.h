#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "server/front/answer_budget.h"
#include "server/protocol/held_answer.h"
#include "server/request/request_head.h"
#include "system/unique_fd.h"

namespace fav::server {

// Parked: its request is held (a watch); the front answers it when woken or
// at the hold's deadline, and reads nothing more from it meanwhile.
enum class ConnState { Reading, Busy, Parked, Writing, Draining, Closed };

// One client connection as the front's event thread keeps it. While Busy a
// worker serves it and the event thread leaves it alone.
struct Connection {
    using Clock = std::chrono::steady_clock;

    Connection(UniqueFd socket, HeadLimits limits) : fd(std::move(socket)), scanner(limits) {}

    UniqueFd fd;
    std::string peer;
    int peerPort = 0;
    std::string client;         // the peer, or whom a trusted proxy names
    std::string in;             // received, not yet part of a request being served
    std::size_t inCounted = 0;  // what the unfinished-request count holds for `in`
    std::string addressKey;     // the peer's, "" for a trusted proxy
    RequestHeadScanner scanner;
    bool requestStarted = false;  // `in` holds a byte of the next request
    bool peerDone = false;        // the peer sent its last byte
    RequestHead request;          // the request a worker serves
    // A POST's head announced a body of this many bytes, which is awaited in
    // `in` before the request goes to a worker, then handed over in `body`.
    bool awaitingBody = false;
    std::size_t bodyAwaited = 0;
    std::string requestBody;
    std::string head;             // its head as httplib reads it
    std::size_t headRead = 0;
    std::string out;  // answer bytes not sent yet, before `body`
    std::size_t outSent = 0;
    std::shared_ptr<const std::string> body;  // a shared answer body, sent after `out`
    std::size_t bodySent = 0;
    AnswerHold held;             // what the answer budget counts for it
    std::uint64_t answer = 0;    // the number of its answer, in the order taken
    Clock::time_point progress;  // when its answer last moved
    bool closeAfterAnswer = false;
    bool broken = false;  // a send failed
    std::size_t served = 0;
    ConnState state = ConnState::Reading;
    bool watched = false;
    std::uint32_t events = 0;
    Clock::time_point since;  // when it began waiting for its request
    Clock::time_point deadline;
    // A held answer (Parked), with what its log line needs.
    std::shared_ptr<HeldAnswer> heldAnswer;
    std::string heldPath, heldUser;
    Clock::time_point heldSince;
};

}  // namespace fav::server
