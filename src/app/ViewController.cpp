/*
 * Makes the editor state before the engine, because the root view is loaded with a pointer to that
 * state, and passes on whether loading worked.
 */
#include "ViewController.h"

#include "ui/UiSetup.h"

namespace korvani {

ViewController::ViewController(ContentView::Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

ViewController::~ViewController() = default;

bool ViewController::viewDidLoad()
{
    ui::setUpStyle();
    contentView_ = std::make_unique<ContentView>(dependencies_);
    engine_ = std::make_unique<QQmlApplicationEngine>();
    return ui::loadRootView(*engine_, contentView_.get());
}

} // namespace korvani
