#pragma once

// What every recovery case starts from: row 0 served by a loopback maker
// server, a good DFU file and an image file in the test's folder, and a
// request that a HackRF held in DFU mode may answer within two seconds.

#include <chrono>
#include <string>

#include "DeviceTest.h"
#include "DfuFixtures.h"
#include "FileFixtures.h"
#include "FirmwareCatalogue.h"
#include "LoopbackServers.h"
#include "RecoverWorkflow.h"

namespace vantrel::test {

inline const Bytes kRecoverImage = RealLookingImage(30000, 21);

class RecoverFixture : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        m_dir.Enter();
        const FirmwareEntry& row = FirmwareCatalogue::Entry(0);
        const std::string image(kRecoverImage.begin(), kRecoverImage.end());
        m_maker.Serve(row.digest_path, Md5Hex(image), 200, "text/plain");
        m_maker.Serve(row.download_path, image);

        m_request.dfu_image = m_dir.File("hackrf_one_usb.dfu");
        WriteFile(m_request.dfu_image, hackrf_sim::DfuFile(hackrf_sim::LpcBootImage(40000, 12)));
        m_request.image = m_dir.File("portapack.bin");
        WriteFile(m_request.image, kRecoverImage);
        m_request.wait = std::chrono::milliseconds(2000);
        m_request.run.servers = {m_maker.BaseUrl(), "http://127.0.0.1:1", "maker.test", "release.test", ""};
    }

    HttpServer m_maker;
    RecoverRequest m_request;
};

}  // namespace vantrel::test
