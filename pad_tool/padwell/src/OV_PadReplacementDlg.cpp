/*
 * Asks whether the pad of one scanner was fitted or removed and stores the answer when OK is
 * pressed. The caller gets the outcome in two parts: DoModal gives 0 after OK, and m_resultCode
 * tells whether the library took the call.
 */
#include "padwell/OV_PadReplacementDlg.h"

#include "AnsiText.h"
#include "mfc/CWinApp.h"
#include "pad_tool/DeviceRows.h"
#include "padwell/resource.h"

COV_PadReplacementDlg::COV_PadReplacementDlg(int deviceIndex, const CString& deviceType,
                                             const CString& serialNumber, CWnd* parent)
    : CDialog(IDD_PAD_REPLACEMENT, parent),
      m_deviceIndex(deviceIndex),
      m_deviceType(deviceType),
      m_serialNumber(serialNumber) {}

void COV_PadReplacementDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_EDIT_DEVICE, m_deviceType);
  DDX_Text(dx, IDC_EDIT_SERIAL_NUMBER, m_serialNumber);
  DDX_Radio(dx, IDC_RADIO_PAD_REPLACED, m_selectedRadio);
}

BEGIN_MESSAGE_MAP(COV_PadReplacementDlg, CDialog)
ON_BN_CLICKED(IDOK, &COV_PadReplacementDlg::OnOK)
END_MESSAGE_MAP()

void COV_PadReplacementDlg::OnOK() {
  CWaitCursor wait;
  // Must come before the test of m_selectedRadio, which otherwise would not hold the user's
  // choice. Index 0 is the first radio button, "replaced or installed".
  UpdateData(TRUE);
  if (m_resultCode >= 0) {
    // Stored only while the index still holds the scanner shown.
    auto isShown = [this](const std::string& serial) { return AnsiText(serial) == m_serialNumber; };
    m_resultCode = pad_tool::ReplacePadIfShown(m_deviceIndex, isShown, m_selectedRadio == 0);
  }
  EndDialog(0);
}
