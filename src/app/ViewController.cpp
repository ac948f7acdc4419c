#include "ViewController.h"

#include "editor/ContentView.h"
#include "editor/QtFilePanels.h"
#include "ui/UiSetup.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Korvani_UiPlugin)

namespace korvani {

ViewController::ViewController() = default;
ViewController::~ViewController() = default;

bool ViewController::viewDidLoad()
{
    ui::setUpStyle();
    contentView_ = std::make_unique<ContentView>(ContentView::Dependencies{std::make_shared<QtFilePanels>()});
    engine_ = std::make_unique<QQmlApplicationEngine>();
    return ui::loadRootView(*engine_, contentView_.get());
}

} // namespace korvani
