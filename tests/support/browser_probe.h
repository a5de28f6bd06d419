// The probe build of the program (tavrel_probe.exe) links one extra source
// that lets a test drive the browser's event sink from inside the running
// program, exactly as the WebBrowser control calls it. A test sends the main
// window WM_COPYDATA with wParam = the window that takes the reply and
// dwData = one of these commands; the reply comes back as WM_COPYDATA with the
// same dwData.
#pragma once

#include <windows.h>

namespace tavrel::test_support {

enum ProbeCommand : ULONG_PTR {
  // Payload: an address. Invokes NavigateComplete2(pDisp, &URL). No reply.
  kProbeNavigateComplete = 0x7A01,
  // Invokes NewWindow2(&ppDisp, &Cancel). Reply: "cancel=<VARIANT_BOOL>".
  kProbeNewWindow = 0x7A02,
  // Payload: a text. Invokes StatusTextChange(Text). No reply.
  kProbeStatusText = 0x7A03,
  // Reply: the class names below the HtmlViewer's window, three first-child
  // steps, as "a>b>c" (missing steps empty).
  kProbeDescribeViewTree = 0x7A04,
  // Completes the window tree below the control's window to the shape that
  // the real browser lays out (Shell DocObject View > Internet
  // Explorer_Server) where it is missing. Reply: the view window's handle in
  // decimal.
  kProbeBuildViewTree = 0x7A05,
  // Reply: "<url>\n<StatusText>" as the HtmlViewer's properties read now.
  kProbeReadProperties = 0x7A06,
  // Moves the view window (the third level below the HtmlViewer's window),
  // where there is one, out of the tree to a message-only parent. Reply: the
  // tree afterwards, as kProbeDescribeViewTree gives it.
  kProbeDetachViewWindow = 0x7A07,
};

}  // namespace tavrel::test_support
