#include "ProgramArguments.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "Utf16Windows.h"

namespace vantrel {

char** Utf8Arguments(int argc, char** argv) {
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr || count != argc) {
        if (wide != nullptr) ::LocalFree(wide);
        return argv;
    }
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8Of(wide[i]));
    ::LocalFree(wide);
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return pointers.data();
}

}  // namespace vantrel
