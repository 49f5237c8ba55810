#pragma once
// Writing PDF syntax safely: text strings and names as tokens that no text can break out of.
//
//   qylpdf_textString("a(b)")   -> (a\(b\))
//   qylpdf_textString("\\")     -> (\\)
//   qylpdf_textString("山")     -> <FEFF5C71>   (any text outside printable ASCII: UTF-16BE hex)
//   qylpdf_name("A B#")         -> /A#20B#23
//   qylpdf_nameText("A#20B#23") -> "A B#"
//
// A literal string escapes backslash, both parentheses, carriage return and line feed; every
// other character it holds is printable ASCII. A hex string holds only hex digits. A name
// writes every byte of its UTF-8 form outside "!".."~", "#" and the delimiters ()<>[]{}/% as
// #xx, so no value can end the token early or start another.
#include <QByteArray>
#include <QString>

namespace QYLPDFOSPDFSyntax {

// A PDF text string for `text`: a literal string when it is printable ASCII, else a hex
// string of its UTF-16BE form with a byte-order mark.
QByteArray qylpdf_textString(const QString &text);
// A PDF name token, with its leading "/".
QByteArray qylpdf_name(const QString &name);
// The text of a name token's characters (without its "/"): every #xx of two hexadecimal
// digits becomes its byte and the bytes are read as UTF-8; a "#" not followed by two
// hexadecimal digits stays as it is.
QString qylpdf_nameText(const QString &token);

} // namespace QYLPDFOSPDFSyntax
