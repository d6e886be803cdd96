#pragma once
// The status line of a module call: "<name> : 0x<8 hex digits> : <text>".
#include <QtCore/QString>
#include <cstdint>

// The text of a result code; listed is false for codes the table does not know ("Unknown error").
QString ResultCodeText(int32_t code, bool* listed = nullptr);
QString FormatResultLine(const QString& name, int32_t code);
