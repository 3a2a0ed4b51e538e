#pragma once

// A 404 or 410 for a file the list names: the server no longer has it, so
// the release that list belongs to has moved on and a newer list names
// other files. Asking again would only be answered the same.
inline bool answerSaysMovedOn(long httpStatus) { return httpStatus == 404 || httpStatus == 410; }
