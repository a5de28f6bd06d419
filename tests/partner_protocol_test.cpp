// The partner protocol's routines inside the test process: the handle that
// config.ini in the program's directory gives, the message that goes out, and
// the walk to the browser view over a window tree of the browser's shape.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app/browser_events.h"
#include "app/handlers.h"
#include "app/partner_protocol.h"
#include "runtime/program_env.h"
#include "tests/support/partner.h"

namespace {

using tavrel::app::LoadPartnerHandle;
using tavrel::app::PartnerHandle;

std::string ConfigPath() { return tavrel::form::ProgramDirectory() + "\\config.ini"; }

void WriteConfig(const std::string& bytes) {
  HANDLE file = ::CreateFileA(ConfigPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

struct ConfigCase {
  const char* what;
  std::string file;
  std::int32_t handle;
};

class PartnerHandleFromConfig : public ::testing::TestWithParam<ConfigCase> {
 protected:
  void TearDown() override { ::DeleteFileA(ConfigPath().c_str()); }
};

TEST_P(PartnerHandleFromConfig, GivesTheDocumentedHandle) {
  const ConfigCase& c = GetParam();
  // A value of the previous case must not survive a read that finds nothing.
  WriteConfig("[tx]\r\ndk=999\r\n");
  LoadPartnerHandle();
  ASSERT_EQ(PartnerHandle(), 999);
  WriteConfig(c.file);
  LoadPartnerHandle();
  EXPECT_EQ(PartnerHandle(), c.handle) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Values, PartnerHandleFromConfig,
    ::testing::Values(ConfigCase{"plain", "[tx]\r\ndk=1234\r\n", 1234},
                      ConfigCase{"leading blanks, trailing letters", "[tx]\r\ndk=  1234abc\r\n", 1234},
                      ConfigCase{"plus sign", "[tx]\r\ndk=+56\r\n", 56},
                      ConfigCase{"negative", "[tx]\r\ndk=-7\r\n", -7},
                      ConfigCase{"hex stops at x", "[tx]\r\ndk=0x1F\r\n", 0},
                      ConfigCase{"no digits", "[tx]\r\ndk=abc\r\n", 0},
                      ConfigCase{"empty value", "[tx]\r\ndk=\r\n", 0},
                      ConfigCase{"full-width digits", "[tx]\r\ndk=\xA3\xB1\xA3\xB2\xA3\xB3\r\n", 123},
                      ConfigCase{"full-width minus", "[tx]\r\ndk=\xA3\xAD\xA3\xB4\xA3\xB5\r\n", -45},
                      ConfigCase{"32-bit wrap", "[tx]\r\ndk=4294967297\r\n", 1},
                      ConfigCase{"other section", "[tx2]\r\ndk=1234\r\n", 0},
                      ConfigCase{"other key", "[tx]\r\ndk2=1234\r\n", 0},
                      ConfigCase{"key under a later section", "[other]\r\nx=1\r\n[tx]\r\nk=2\r\ndk=77\r\n", 77}));

TEST(PartnerHandleFromConfigFile, MissingFileGivesZero) {
  WriteConfig("[tx]\r\ndk=999\r\n");
  LoadPartnerHandle();
  ASSERT_EQ(PartnerHandle(), 999);
  ::DeleteFileA(ConfigPath().c_str());
  LoadPartnerHandle();
  EXPECT_EQ(PartnerHandle(), 0);
}

TEST(SendPartnerMessage, ReachesTheNamedWindowWithBothIntegers) {
  tavrel::test_support::PartnerWindow partner;
  WriteConfig(tavrel::test_support::ConfigNaming(partner.Window()));
  LoadPartnerHandle();
  ::DeleteFileA(ConfigPath().c_str());
  // A handle-sized wParam with the top bit set must arrive as the same 32 bits.
  tavrel::app::SendPartnerMessage(static_cast<std::int32_t>(0x80001234u), tavrel::app::kPartnerKindLabel);
  tavrel::app::SendPartnerMessage(99, tavrel::app::kPartnerKindCaptchaReady);
  ASSERT_EQ(partner.Received().size(), 2u);
  EXPECT_EQ(partner.Received()[0].wParam, 0x80001234u);
  EXPECT_EQ(partner.Received()[0].lParam, 88);
  EXPECT_EQ(partner.Received()[1].wParam, 99u);
  EXPECT_EQ(partner.Received()[1].lParam, 99);
}

TEST(SendPartnerMessage, GoesNowhereWithoutAPartner) {
  // A window that was the partner until config.ini went away hears nothing
  // more: every send reads the handle as it is now.
  tavrel::test_support::PartnerWindow partner;
  WriteConfig(tavrel::test_support::ConfigNaming(partner.Window()));
  LoadPartnerHandle();
  tavrel::app::SendPartnerMessage(1, tavrel::app::kPartnerKindBrowserView);
  ASSERT_EQ(partner.Received().size(), 1u);
  ::DeleteFileA(ConfigPath().c_str());
  LoadPartnerHandle();
  ASSERT_EQ(PartnerHandle(), 0);
  tavrel::app::SendPartnerMessage(2, tavrel::app::kPartnerKindBrowserView);
  tavrel::test_support::PumpFor(50);  // a message that went astray by post would arrive here
  EXPECT_EQ(partner.Received().size(), 1u);
  // The platform refuses window 0 at once, with 0.
  EXPECT_EQ(tavrel::app::SendMessageA(0, tavrel::app::kPartnerMessage, 1, 11), 0);
}

// A window tree of the shape that the program and the browser control lay
// out: main window > (first child, HtmlViewer > control > doc view > view).
class WindowTree {
 public:
  WindowTree(const char* mainClass, const char* caption) {
    Register("ZorbWindow");
    Register("TestTreeWindow");
    main_ = ::CreateWindowExA(0, mainClass, caption, WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                              ::GetModuleHandleA(nullptr), nullptr);
    HWND first = Child(main_);
    HWND viewer = Child(main_);
    ::SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::SetWindowPos(viewer, first, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    view_ = Child(Child(Child(viewer)));
    Child(main_);  // a later sibling changes nothing
  }
  ~WindowTree() { ::DestroyWindow(main_); }
  HWND main() const { return main_; }
  HWND view() const { return view_; }

 private:
  static void Register(const char* name) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = ::DefWindowProcA;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = name;
    ::RegisterClassA(&windowClass);
  }
  static HWND Child(HWND parent) {
    return ::CreateWindowExA(0, "TestTreeWindow", "", WS_CHILD, 0, 0, 10, 10, parent, nullptr,
                             ::GetModuleHandleA(nullptr), nullptr);
  }
  HWND main_;
  HWND view_;
};

std::int32_t AsInt(HWND window) { return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(window)); }

TEST(FindBrowserViewWindow, WalksToTheViewThreeLevelsBelowTheSecondChild) {
  WindowTree tree("ZorbWindow", "Tavrel");
  ASSERT_NE(tree.view(), nullptr);
  EXPECT_EQ(tavrel::app::FindBrowserViewWindow(), AsInt(tree.view()));
}

// Another copy of the program runs beside this one (other_copy_window.exe),
// with a window of the same class and caption and the same shape of child
// windows, for as long as this lives.
class OtherCopy {
 public:
  OtherCopy() {
    const std::string suffix = std::to_string(::GetCurrentProcessId());
    const std::string readyName = "TavrelOtherCopyReady" + suffix;
    const std::string endName = "TavrelOtherCopyEnd" + suffix;
    ready_ = ::CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    end_ = ::CreateEventA(nullptr, TRUE, FALSE, endName.c_str());
    const std::string exe = tavrel::test_support::WindowsPath(TAVREL_OTHER_COPY_EXE);
    std::string command = "\"" + exe + "\" " + readyName + " " + endName;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &info)) {
      return;
    }
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
    processId_ = info.dwProcessId;
    const HANDLE either[] = {ready_, process_};
    standing_ = ::WaitForMultipleObjects(2, either, FALSE, 30000) == WAIT_OBJECT_0;
  }
  ~OtherCopy() {
    ::SetEvent(end_);
    if (process_ != nullptr) {
      if (::WaitForSingleObject(process_, 30000) != WAIT_OBJECT_0) ::TerminateProcess(process_, 1);
      ::CloseHandle(process_);
    }
    ::CloseHandle(ready_);
    ::CloseHandle(end_);
  }
  OtherCopy(const OtherCopy&) = delete;
  OtherCopy& operator=(const OtherCopy&) = delete;

  bool Standing() const { return standing_; }
  DWORD ProcessId() const { return processId_; }

 private:
  HANDLE ready_ = nullptr;
  HANDLE end_ = nullptr;
  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
  bool standing_ = false;
};

TEST(FindBrowserViewWindow, NamesThisCopysViewWhenAnotherCopysWindowLiesAbove) {
  WindowTree tree("ZorbWindow", "Tavrel");
  ASSERT_NE(tree.view(), nullptr);
  OtherCopy other;
  ASSERT_TRUE(other.Standing()) << "the other copy did not start";
  // The platform's first answer is the other copy's window, above ours.
  HWND first = ::FindWindowExA(nullptr, nullptr, "ZorbWindow", "Tavrel");
  DWORD firstOwner = 0;
  ::GetWindowThreadProcessId(first, &firstOwner);
  ASSERT_EQ(firstOwner, other.ProcessId()) << "the other copy's window does not lie above ours";
  EXPECT_EQ(tavrel::app::FindBrowserViewWindow(), AsInt(tree.view()));
}

TEST(FindBrowserViewWindow, FindsNothingUnderAnotherCaptionOrClass) {
  {
    WindowTree tree("ZorbWindow", "Tavrel2");
    EXPECT_EQ(tavrel::app::FindBrowserViewWindow(), 0);
  }
  {
    WindowTree tree("TestTreeWindow", "Tavrel");
    EXPECT_EQ(tavrel::app::FindBrowserViewWindow(), 0);
  }
}

TEST(FindBrowserViewWindow, GivesZeroWhenTheTreeIsShallower) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = ::DefWindowProcA;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "ZorbWindow";
  ::RegisterClassA(&windowClass);
  HWND main = ::CreateWindowExA(0, "ZorbWindow", "Tavrel", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                ::GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(tavrel::app::FindBrowserViewWindow(), 0);
  ::DestroyWindow(main);
}

TEST(FindWindowExACommand, OmittedAndEmptyTextsMatchAnything) {
  WindowTree tree("ZorbWindow", "Tavrel");
  using tavrel::Given;
  using tavrel::Opt;
  using tavrel::Text;
  using tavrel::app::FindWindowExA;
  EXPECT_EQ(FindWindowExA({}, {}, Given<Text>("ZorbWindow"), Given<Text>("Tavrel")), AsInt(tree.main()));
  // An empty caption supplied counts as none; so does an omitted one.
  EXPECT_EQ(FindWindowExA({}, {}, Given<Text>("ZorbWindow"), Given<Text>("")), AsInt(tree.main()));
  EXPECT_EQ(FindWindowExA({}, {}, Given<Text>("ZorbWindow"), {}), AsInt(tree.main()));
  // A parent given by value: the first child of the main window.
  EXPECT_EQ(FindWindowExA(Given<std::int32_t>(AsInt(tree.main())), {}, {}, {}),
            AsInt(::GetWindow(tree.main(), GW_CHILD)));
  EXPECT_EQ(FindWindowExA({}, {}, Given<Text>("NoSuchClassAnywhere"), {}), 0);
}

}  // namespace
