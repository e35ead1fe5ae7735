#include "tools/vistaro-setup/PersonModel.h"

#include "unit_webcam_service/playtime/core/MyTfData.h"
#include "unit_webcam_service/playtime/core/TensorNetwork.h"
#include "vek/MBString.h"
#include "vek/Registry.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace lumora::setup {

namespace {

// Debian's interpreter: the converter needs its python3-onnx and python3-numpy.
constexpr const char* kPython = "/usr/bin/python3";

bool IsFile(const std::string& inPath) {
  struct stat st {};
  return stat(inPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Runs the converter with the arguments; its own lines go to this program's output. The key
// travels in the environment, which other users cannot read, never on the command line.
int RunConverter(const std::string& inConverter, const std::vector<std::string>& inArguments,
                 const std::vector<std::string>& inExtraEnvironment, std::string& outError) {
  std::vector<std::string> arguments = {kPython, inConverter};
  arguments.insert(arguments.end(), inArguments.begin(), inArguments.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = inExtraEnvironment;
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, "VEK_TENSOR_KEY", 14) != 0) environment.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, kPython, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    outError = std::string(kPython) + " cannot run: " + std::strerror(spawned);
    return -1;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) {
    outError = "the converter ended abnormally";
    return -1;
  }
  return WEXITSTATUS(status);
}

}  // namespace

std::string PersonModelConverter(const InstallLayout& inLayout) {
  return inLayout.mLibraries + "/person-model/convert-person-model";
}

std::string PersonModelFolder(const InstallLayout& inLayout) { return inLayout.mCommon + "/models"; }

bool InstallPersonModel(const InstallLayout& inLayout, std::vector<std::string>& outReport) {
  const std::string converter = PersonModelConverter(inLayout);
  const std::string name = vek::gfx::kDefaultTensorModel;
  const std::string leftOut = "person model: not installed (the service runs its classical stages instead): ";
  if (!IsFile(converter)) {
    outReport.push_back(leftOut + converter + " is not installed");
    return true;
  }
  std::string error;
  const int fetched = RunConverter(converter, {"--fetch"}, {}, error);
  if (fetched != 0) {
    outReport.push_back(leftOut + (error.empty() ? "the pinned package could not be fetched (see above)" : error));
    return true;
  }
  const std::string folder = PersonModelFolder(inLayout);
  const std::vector<std::string> key = {
      "VEK_TENSOR_KEY=" + vek::gfx::MyTfData::KeyText(),
      "VEK_TENSOR_KEY_START=" + std::to_string(int(vek::gfx::MyTfData::StartByte()))};
  const int converted = RunConverter(converter, {"--out", folder, "--name", name}, key, error);
  const std::string model = folder + "/" + name;
  if (converted != 0 || !IsFile(model)) {
    outReport.push_back(leftOut + (error.empty() ? "the conversion failed (see above)" : error));
    return true;
  }
  bool recorded = true;
  for (int view : {1, 2}) {
    recorded &= vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\Files\\") + vek::MBString(name),
                                         vek::MBString(model), view);
  }
  outReport.push_back((recorded ? std::string() : std::string("could not write ")) + "Files\\" + name + " = " + model +
                      " (licence and notice beside it)");
  return recorded;
}

}  // namespace lumora::setup
