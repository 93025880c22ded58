#include "exchange/html_parse_stack.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>

namespace fav {
namespace {

// Stack the parser's clean-up needs per level of nesting, with room to spare.
constexpr std::size_t kBytesPerTag = 512;
// Below this many tags the default stack of any thread is plenty.
constexpr std::size_t kTagsOnAnyStack = 4000;

void* RunWork(void* argument) {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
}

}  // namespace

bool RunWithStackFor(std::string_view html, const std::function<void()>& work) {
    const auto tags = static_cast<std::size_t>(std::count(html.begin(), html.end(), '<'));
    if (tags < kTagsOnAnyStack) {
        work();
        return true;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Only the pages the parser touches are ever backed by memory.
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>(8u << 20, tags * kBytesPerTag));
    pthread_t thread;
    const int created =
        pthread_create(&thread, &attributes, RunWork, const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attributes);
    // No thread of that size: the caller's stack would not do either.
    if (created != 0)
        return false;
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace fav
