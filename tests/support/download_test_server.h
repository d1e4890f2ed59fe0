#pragma once
// The Python HTTP/HTTPS servers of the download tests, started as a child
// process: they print "ready <http port> <https port> <CA file>" once they
// listen on 127.0.0.1.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <cstdlib>

namespace test_support {

// libcurl honours these; the download tests talk to loopback only.
inline void clear_proxy_environment() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        unsetenv(name);
}

// Starts python3 with `arguments` in `server` and reads its ready line
// into `fields` (four of them). Call inside ASSERT_NO_FATAL_FAILURE.
inline void start_download_server(QProcess& server, const QStringList& arguments, QList<QByteArray>& fields) {
    server.setProgram(QStringLiteral("python3"));
    server.setArguments(arguments);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    ASSERT_TRUE(server.waitForStarted(20000));
    QByteArray line;
    while (!line.endsWith('\n') && server.waitForReadyRead(60000)) line += server.readLine();
    fields = line.trimmed().split(' ');
    ASSERT_EQ(fields.size(), 4) << line.toStdString();
    ASSERT_EQ(fields[0], "ready");
}

}  // namespace test_support
