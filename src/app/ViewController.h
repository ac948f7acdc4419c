#pragma once

#include "workflow/ContentView.h"

#include <QQmlApplicationEngine>

#include <memory>

namespace korvani {

// Hosts the root view in the editor window and owns the editor state behind it.
class ViewController {
public:
    explicit ViewController(ContentView::Dependencies dependencies);
    ~ViewController();

    // Makes the editor state (which loads the stored caption style) and the window showing it.
    // False when the window could not be made.
    bool viewDidLoad();

private:
    ContentView::Dependencies dependencies_;
    std::unique_ptr<ContentView> contentView_;
    // Declared after the state, so the views go first and never see it destroyed.
    std::unique_ptr<QQmlApplicationEngine> engine_;
};

} // namespace korvani
