#include "browser/browser_thread.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace fav {

BrowserThread::BrowserThread(BrowserWindowList& windows, ShellOpener& opener)
    : windows_(windows), opener_(opener), tasks_(std::make_shared<TaskThread>()) {}

BrowserThread::~BrowserThread() {
    Stop();
}

bool BrowserThread::Post(Call call) {
    return tasks_->Post([this, call = std::move(call)] {
        try {
            call(windows_, opener_);
        } catch (const std::exception& error) {
            // Each caller catches what its own call can meet; what still
            // reaches here would otherwise end the program. Browser errors
            // name no values a page was given.
            std::fprintf(stderr, "favorite: a browser call failed: %s\n", error.what());
        }
    });
}

std::function<bool(std::function<void()> task)> BrowserThread::Poster() const {
    return [weak = std::weak_ptr<TaskThread>(tasks_)](std::function<void()> task) {
        const std::shared_ptr<TaskThread> tasks = weak.lock();
        return tasks && tasks->Post(std::move(task));
    };
}

void BrowserThread::RequestStop() {
    tasks_->RequestStop();
}

void BrowserThread::Stop() {
    tasks_->Stop();
}

}  // namespace fav
