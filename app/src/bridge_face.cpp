// The slots that belong to the bridge's QML face itself.

#include <iostream>

#include "app/backend_stub_qt.h"
#include "net/report_url.h"
#include "receive.h"

// The engine runs in this process; there is no split build.
bool backend_stub_qt::isSplitBuild() { return false; }

bool backend_stub_qt::reportUrlUsable(const QString& url) const {
    return net::report_service_url(url.toStdString());
}

bool backend_stub_qt::reportHostUsable(const QString& host) const {
    return net::report_hflink_host(host.toStdString());
}

QString backend_stub_qt::getVersion() { return QString::fromLatin1(version_text); }

void backend_stub_qt::setTrayIcon(QSystemTrayIcon* icon) { tray_icon_ = icon; }

void backend_stub_qt::setFullScreen(bool fullscreen) {
    receive::console_line(std::string("setting fullscreen flag") + (fullscreen ? "1" : "0"));
    full_screen_ = fullscreen;
}

// The engine's log writer turns its files over by itself.
void backend_stub_qt::rotateLog() {}

QString backend_stub_qt::getCtlUrl() { return ctl_url_; }
QString backend_stub_qt::getEvtUrl() { return evt_url_; }
QString backend_stub_qt::getMicPubUrl() { return mic_pub_url_; }
