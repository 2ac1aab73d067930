/*
 * Starts the simulator and keeps one camera record for each line it prints before the line ready;
 * lines that do not parse as a camera are skipped. ParseCameraLine reads keyword and value pairs
 * that follow the camera index.
 */
#include "tests/support/CamsimProcess.h"

#include <sstream>

namespace vm::test {

bool CamsimProcess::Start(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    cameras_.clear();
    if (!child_.Start("camsim", args)) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (child_.ReadLine(line, deadline)) {
        // Anything printed after ready stays in the child's buffer for later ReadLine calls, such
        // as those Command makes.
        if (line == "ready") return true;
        Camera camera;
        if (ParseCameraLine(line, camera)) cameras_.push_back(camera);
    }
    child_.Stop();
    child_.SetError("camsim did not report ready (bad arguments, or it ended; see its stderr)");
    return false;
}

bool CamsimProcess::ParseCameraLine(const std::string& line, Camera& camera) {
    // "camera I serial S port P user U password W mobile M running R name NAME..."
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word != "camera" || !(in >> camera.index)) return false;
    // Unknown keywords are skipped along with their value. The keyword name takes the rest of the
    // line, so it must come last, and a line that lacks it is rejected.
    while (in >> word) {
        if (word == "name") {
            std::string rest;
            std::getline(in, rest);
            camera.name = rest.empty() ? rest : rest.substr(1);
            return true;
        }
        std::string value;
        if (!(in >> value)) return false;
        if (word == "serial") camera.serial = value;
        else if (word == "port") camera.port = std::uint16_t(std::stoi(value));
        else if (word == "user") camera.user = value;
        else if (word == "password") camera.password = value;
        else if (word == "mobile") camera.mobile = value == "1";
    }
    return false;
}

}  // namespace vm::test
