#pragma once

#include <QtGlobal>

// How much the client takes from the service at most. Anything beyond is refused as it arrives, so a
// broken or hostile answer costs a bounded amount of memory and ends in the usual failure path. And how
// much the user may write.
namespace zav::limits {

// One HTTP answer body. The largest real answer (a history page of long messages) is far below it.
inline constexpr qint64 bodyBytes = 4LL * 1024 * 1024;
// One live-socket message, and one frame of it; an oversized one closes the socket (then reconnect).
inline constexpr qint64 socketMessageBytes = 1024 * 1024;
// Frames that wait for the room to attach (it is still reading the history); overflow drops the
// connection rather than half of the frames.
inline constexpr int heldFrames = 1000;
// Records taken from one history page (the service sends 60): the newest are kept.
inline constexpr int historyRecords = 200;
// Records a live room keeps while its reader stays at the end: older ones leave from the top, and paging
// back brings them again. A room scrolled back is never trimmed.
inline constexpr int liveRecords = 2000;
// Emoji in the reaction palette.
inline constexpr int paletteEntries = 16;
// A message the user writes, in characters (code points, so an emoji counts once): the field takes no
// more.
inline constexpr int messageCharacters = 500;

} // namespace zav::limits
