#pragma once

#include <QString>

// Where users reach the makers. Kept together so that a change of address is one edit.
namespace Addresses {
inline const QString HomePage = QStringLiteral("https://www.kestrine.example/quorvane/");
inline const QString ContactPage = QStringLiteral("https://www.kestrine.example/contact/");
inline const QString SupportEmail = QStringLiteral("support@kestrine.example");
}  // namespace Addresses
