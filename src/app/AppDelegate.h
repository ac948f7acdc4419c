#pragma once

#include "workflow/ContentView.h"

#include <functional>

namespace korvani {

// The program's entry type: starts the application, opens the one editor window and runs the
// main loop until the application quits, then ends the process. Nothing is saved at exit: the
// caption style is saved on every change.
class AppDelegate {
public:
    [[noreturn]] static void main(int argc, char** argv);
    // The same over the dependencies that `dependencies` makes once the application exists. A
    // signal that asks the program to end quits it as closing the window does; the process then
    // ends by that signal. Otherwise it ends with the main loop's code, once the application is
    // gone, without the libraries' exit handlers (see endProcess).
    [[noreturn]] static void main(int argc, char** argv,
                                  const std::function<ContentView::Dependencies()>& dependencies);

    // Opens the editor window over `dependencies` in the running application and runs its main
    // loop until the application quits. Before it returns, every running operation has been
    // cancelled and has ended, and the worker threads have been joined.
    static int run(ContentView::Dependencies dependencies);
};

} // namespace korvani
