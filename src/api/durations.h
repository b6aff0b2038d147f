#pragma once

#include <algorithm>
#include <array>
#include <chrono>

namespace zav {

// Every duration of the client in one place. Tests may shrink them all through one factor
// (setScaleForTests) so that time-outs, polls and back-offs run in milliseconds; nothing else may.
namespace durations {
using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds requestLimit = 20s; // one whole HTTP exchange
inline constexpr std::chrono::milliseconds roomListPoll = 20s; // room list refresh
inline constexpr std::chrono::milliseconds reconnectGrace = 3s; // before the header says "reconectare…"
inline constexpr std::chrono::milliseconds keepAlive = 45s; // WebSocket ping interval and pong limit
// The delay before reconnect attempt n (1-based) is backoff[n - 1]; every later attempt waits the last one.
inline constexpr std::array<std::chrono::milliseconds, 5> backoff { 1s, 2s, 4s, 8s, 16s };
inline constexpr std::chrono::milliseconds backoffLongest = backoff.back();
// A live socket that stayed open this long (or brought a frame or a pong) has proved itself: only then
// does the back-off start again from its first step, so a service that accepts and drops at once is not
// asked once a second.
inline constexpr std::chrono::milliseconds provenOpen = 30s;
inline constexpr std::chrono::milliseconds credentialRead = 5s; // the credential store's answer at start-up
inline constexpr std::chrono::milliseconds notice = 4s; // transient notice on screen
// The longest the room list's first load waits for the screen's first frame, which it lets go first.
inline constexpr std::chrono::milliseconds firstFrameWait = 100ms;
// A draft is written once typing has stopped this long (and at quit).
inline constexpr std::chrono::milliseconds draftSave = 600ms;
// Read positions are written at most this often while the reader scrolls (and at quit).
inline constexpr std::chrono::milliseconds readPositionSave = 1s;
// The composer's text is checked for spelling once editing has stopped this long.
inline constexpr std::chrono::milliseconds spellingSettle = 300ms;
// The longest one slice of a search through the room runs before it lets a frame through.
inline constexpr std::chrono::milliseconds findSlice = 4ms;

// The unscaled delay before reconnect attempt `attempt` (1-based; anything below 1 counts as 1).
constexpr std::chrono::milliseconds backoffDelay(int attempt)
{
    const auto last = int(backoff.size());
    return backoff[std::size_t(std::clamp(attempt, 1, last) - 1)];
}

// The duration as the running program uses it (scaled in tests), in milliseconds for QTimer.
int ms(std::chrono::milliseconds d);
void setScaleForTests(double factor);
double scale();
} // namespace durations

} // namespace zav
