#pragma once

namespace korvani {

// The program's entry type: starts the application, opens the one editor window and runs the
// main loop until the application quits. Nothing is saved at exit: the caption style is saved
// on every change.
class AppDelegate {
public:
    static int main(int argc, char** argv);
};

} // namespace korvani
