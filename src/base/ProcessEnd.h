#pragma once

namespace korvani {

// Ends the process with `code` once the program has released everything it owns, without the
// exit handlers of the libraries it loaded. Qt 6.4's sound backend leaves the sound server in
// one of those handlers without its main loop's lock, and now and then aborts the process there
// on a PulseAudio assertion. Buffered output is written first; under LeakSanitizer, the leak
// check that would have run among those handlers runs here.
[[noreturn]] void endProcess(int code);

} // namespace korvani
