#pragma once

// Whether standard output is a terminal, where progress is rewritten in place.
bool standardOutputIsTerminal();
