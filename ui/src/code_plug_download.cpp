// Downloading a code plug over HTTP or HTTPS with libcurl. The server's
// certificate is verified, the transfer is bounded in time and size, and
// redirects are not followed.

#include <QDebug>
#include <QUrl>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "net/http_get.h"
#include "ui/qd_code_plug_loader.h"

int QdCodePlugLoader::loadCodePlugWeb(QString url) {
    qDebug().noquote() << QStringLiteral("Loading codeplug file from ") + url;
    const net::http_get_result got = net::http_get(
        url.toStdString(), extra_ca_file_, {connect_timeout_ms_, total_timeout_ms_, max_download_bytes_});
    if (!got.started) return -1;

    int result = -1;
    if (!got.failure.empty()) {
        const std::string line = "curl_easy_perform() failed: " + got.failure;
        std::cerr << line << std::endl;
        error_string_ = line;
    } else {
        // The body is not echoed: a code plug holds the reporting key.
        std::printf("%lu bytes retrieved\n", static_cast<unsigned long>(got.body.size()));
        std::fflush(stdout);
        if (got.status != 200) {
            const QString line = QStringLiteral("Code plug file could not be retrieved from ") +
                                 QUrl(url).host() + QStringLiteral(": code = ") + QString::number(got.status);
            qDebug().noquote() << line;
            error_string_ = line.toStdString();
        } else {
            boost::property_tree::ptree tree;
            // A body cut short is refused as it stands; one that is no INI
            // text reads as an empty plug, which fails on its General values.
            if (readText(got.body, url.toStdString(), tree) != 0) tree.clear();
            if (cutShort(got.body).empty()) result = loadCodePlug(tree);
        }
    }
    return result;
}
