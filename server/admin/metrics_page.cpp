/*
 * Builds the /metrics text by declaring each family and writing its samples into one MetricsText,
 * then returns the finished text with Take. The front's request counters come first. Next come
 * figures read at this moment from the front's Stats and config, the service's Now and its store.
 * The process's own figures come last. Four groups are left out entirely rather than written as
 * zero when their source is absent: live sessions, the database connection bound, the render
 * budget and the process figures.
 */
#include "server/admin/metrics_page.h"

#include "favorite_version.h"
#include "server/metrics/metrics_text.h"
#include "server/metrics/process_figures.h"

namespace fav::server {
namespace {

// Family writes the type and help heading and Sample adds one unlabelled value, so every name
// passed here is declared once on the page.
void Gauge(MetricsText& out, std::string_view name, std::string_view help, std::uint64_t value) {
    out.Family(name, "gauge", help);
    out.Sample(name, value);
}

}  // namespace

std::string MetricsPage(HttpFront& front) {
    MetricsText out;
    // The version travels as a label, and the sample's value is the constant 1.
    out.Family("favorite_build_info", "gauge", "The server's version; always 1.");
    out.Sample("favorite_build_info", {{"version", fav::build::kVersionText}}, std::uint64_t{1});

    // The front writes its own counter families here, ahead of the gauges read below.
    front.Metrics().Write(out);

    // Stats is taken once, so every front gauge on this page comes from the same reading.
    const FrontStats stats = front.Stats();
    const FrontConfig& config = front.config();
    Gauge(out, "favorite_connections_open", "Open connections of the public listener.",
          stats.connections);
    Gauge(out, "favorite_connections_max", "Open connections at most (--max-connections).",
          config.maxConnections);
    Gauge(out, "favorite_watches_parked", "Held watch.vkp requests waiting for a change.",
          stats.parked);
    // One family with two samples told apart by the lane label. Only the first lane has a bound,
    // written separately as favorite_queue_first_max.
    out.Family("favorite_queue_requests", "gauge",
               "Requests waiting for a worker: the first of a new connection, or a further one "
               "of a kept-alive connection.");
    out.Sample("favorite_queue_requests", {{"lane", "first"}}, std::uint64_t{stats.queuedFirst});
    out.Sample("favorite_queue_requests", {{"lane", "repeat"}}, std::uint64_t{stats.queuedRepeat});
    Gauge(out, "favorite_queue_first_max", "First requests waiting at most (--max-queued).",
          config.maxQueued);
    Gauge(out, "favorite_workers_busy", "Worker threads running a request now.", stats.workersBusy);
    Gauge(out, "favorite_workers", "Worker threads (--threads).", config.threads);
    Gauge(out, "favorite_answer_bytes_unsent",
          "Answer bytes clients have not taken yet, as counted against --answer-memory.",
          stats.heldAnswerBytes);
    Gauge(out, "favorite_answer_bytes_max", "--answer-memory in bytes.", config.maxAnswerBytes);
    out.Family("favorite_answers_dropped_total", "counter",
               "Answers dropped with their connections over --answer-memory.");
    // This is a counter, so it is written by hand: Gauge always declares a gauge.
    out.Sample("favorite_answers_dropped_total", std::uint64_t{stats.droppedAnswers});
    Gauge(out, "favorite_request_head_bytes", "Bytes of requests not yet whole, all connections.",
          stats.headBytes);

    const FavoriteService::Figures service = front.Service().Now();
    // When the service gives no session count, this gauge is missing from the page, not written as
    // 0.
    if (service.liveSessions) {
        Gauge(out, "favorite_sessions_live", "Login sessions live now, all users.",
              *service.liveSessions);
    }
    Gauge(out, "favorite_watches_held", "watch.vkp requests held, by account entry.",
          service.heldWatches);
    out.Family("favorite_password_checks", "gauge",
               "Password checks (login, registration) running and waiting for a turn.");
    out.Sample("favorite_password_checks", {{"state", "running"}},
               std::uint64_t{service.passwordChecksRunning});
    out.Sample("favorite_password_checks", {{"state", "waiting"}},
               std::uint64_t{service.passwordChecksWaiting});

    const StoreFigures& store = service.store;
    // Every sample carries the store's backend label next to its state.
    out.Family("favorite_db_connections", "gauge",
               "Connections to the database: open, idle, and threads waiting for one.");
    out.Sample("favorite_db_connections", {{"backend", store.backend}, {"state", "open"}},
               std::uint64_t{store.connectionsOpen});
    out.Sample("favorite_db_connections", {{"backend", store.backend}, {"state", "idle"}},
               std::uint64_t{store.connectionsIdle});
    out.Sample("favorite_db_connections", {{"backend", store.backend}, {"state", "waiting"}},
               std::uint64_t{store.connectionsWaiting});
    // A zero bound is treated as none and left off the page.
    if (store.connectionsMax > 0) {
        Gauge(out, "favorite_db_connections_max",
              "Connections to the database at most (--threads).", store.connectionsMax);
    }
    Gauge(out, "favorite_lists_cached", "Categories whose favorite_list is kept rendered.",
          store.cachedCategories);
    Gauge(out, "favorite_list_render_waiters",
          "Requests waiting for a list that another request is rendering.", store.renderWaiters);
    // The three render gauges appear only when the store reports a render budget.
    if (store.renderBudget) {
        Gauge(out, "favorite_renders_waiting",
              "Large list renders waiting for room in --render-memory.", store.rendersWaiting);
        Gauge(out, "favorite_render_memory_bytes", "What the large list renders running now hold.",
              store.renderBytes);
        Gauge(out, "favorite_render_memory_max_bytes", "--render-memory in bytes.",
              store.renderLimit);
    }

    // When the process figures cannot be read, the four process_ gauges are missing from the page.
    if (const std::optional<ProcessFigures> process = ReadProcessFigures()) {
        Gauge(out, "process_resident_memory_bytes", "Resident memory size in bytes.",
              process->residentBytes);
        Gauge(out, "process_virtual_memory_bytes", "Virtual memory size in bytes.",
              process->virtualBytes);
        Gauge(out, "process_open_fds", "Number of open file descriptors.",
              process->openDescriptors);
        Gauge(out, "process_threads", "Number of threads of the process.", process->threads);
    }
    return out.Take();
}

}  // namespace fav::server
