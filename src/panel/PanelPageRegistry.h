#pragma once

#include "panel/CompanionPanelViewModel.h"

#include <QUrl>
#include <functional>

namespace olto {

class AuthManager;
class CompanionManager;
class SpotifyNowPlayingManager;

// What a page is given when the panel switches to it: the services, and the closures through
// which it navigates (a page never changes the page by itself).
struct PanelPageContext {
    CompanionManager *companionManager = nullptr;
    AuthManager *authManager = nullptr;
    SpotifyNowPlayingManager *nowPlaying = nullptr;
    std::function<void(CompanionPanelViewModel::PanelPage)> showPage;
    std::function<void()> showCapabilities;
};

// One page: its QML view and the maker of its view model (none: the view binds to the root's).
struct PanelPageEntry {
    QUrl view;
    std::function<QObject *(const PanelPageContext &context, QObject *parent)> makeViewModel;
};

// The view and view-model maker of `page`. See PanelPageRegistry.cpp for how to add a page.
PanelPageEntry panelPageEntry(CompanionPanelViewModel::PanelPage page);

} // namespace olto
