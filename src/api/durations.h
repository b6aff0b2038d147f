#pragma once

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
inline constexpr std::chrono::milliseconds backoffFirst = 1s; // first reconnect delay, doubled per attempt
inline constexpr std::chrono::milliseconds backoffLongest = 16s; // and never longer than this
inline constexpr std::chrono::milliseconds notice = 4s; // transient notice on screen

// The duration as the running program uses it (scaled in tests), in milliseconds for QTimer.
int ms(std::chrono::milliseconds d);
void setScaleForTests(double factor);
double scale();
} // namespace durations

} // namespace zav
