#pragma once
// Threads a sanitizer runs of its own in every process it watches
// (ThreadSanitizer's background thread): a station that has stopped holds
// these beside its main thread.

namespace air {

#if defined(__SANITIZE_THREAD__)
constexpr int sanitizer_threads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int sanitizer_threads = 1;
#else
constexpr int sanitizer_threads = 0;
#endif
#else
constexpr int sanitizer_threads = 0;
#endif

}  // namespace air
