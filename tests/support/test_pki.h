#pragma once
// Certificates made for one test run with the openssl command: a test CA,
// site certificates for 127.0.0.1 and for another host signed by it, and a
// 127.0.0.1 certificate of an unknown CA. EC keys, so that making them takes
// no time. Nothing here is ever used outside the tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace net_test {

class test_pki {
public:
    test_pki() {
        char pattern[] = "/tmp/ulmar-pki-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        make_ca("ca");
        make_ca("rogue");
        make_site("site", "ca", "IP:127.0.0.1");
        make_site("other", "ca", "DNS:other.invalid");
        make_site("stranger", "rogue", "IP:127.0.0.1");
    }
    ~test_pki() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    test_pki(const test_pki&) = delete;
    test_pki& operator=(const test_pki&) = delete;

    std::string dir() const { return dir_; }
    std::string ca() const { return path("ca.pem"); }
    // Certificate and key of a site: "site", "other" or "stranger".
    std::string cert(const std::string& name) const { return path(name + ".pem"); }
    std::string key(const std::string& name) const { return path(name + ".key"); }
    std::string path(const std::string& file) const { return dir_ + "/" + file; }

private:
    void run(const std::string& command) const {
        const std::string line = "cd '" + dir_ + "' && " + command + " >/dev/null 2>&1";
        if (std::system(line.c_str()) != 0) throw std::runtime_error("failed: " + command);
    }
    void make_ca(const std::string& name) const {
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
            name + ".key -out " + name + ".pem -days 3 -subj /CN=" + name + "-test-authority");
    }
    void make_site(const std::string& name, const std::string& ca, const std::string& san) const {
        std::ofstream(path(name + ".ext")) << "subjectAltName=" << san << "\n";
        run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name +
            ".key -out " + name + ".csr -subj /CN=" + name);
        run("openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
            ".key -CAcreateserial -days 3 -out " + name + ".pem -extfile " + name + ".ext");
    }

    std::string dir_;
};

}  // namespace net_test
