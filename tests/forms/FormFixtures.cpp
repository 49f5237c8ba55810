/*
 * Assembles a one-page PDF in memory out of object bodies the tests write themselves. FormPdf
 * hands out object numbers first and takes bodies later, so objects can refer to each other in
 * both directions. The root and widget lists stay mere numbers until build() turns them into
 * /Fields and /Annots and writes page, page tree and catalog around them. The free functions
 * return body fragments for add(), and onOffAppearance also adds two streams to the file it is
 * given.
 */
#include "FormFixtures.h"

#include <QFile>

namespace FormFixtures {

using PdfFixtures::ref;

FormPdf::FormPdf()
{
    // Reserved before anything else, so that widgetEntries and %PAGE% can name the page although
    // its body is only written in build().
    m_catalog = m_builder.reserve();
    m_pages = m_builder.reserve();
    m_page = m_builder.reserve();
}

int FormPdf::add(const QByteArray &body)
{
    const int n = m_builder.reserve();
    set(n, body);
    return n;
}

void FormPdf::set(int number, const QByteArray &body)
{
    QByteArray b = body;
    b.replace("%PAGE%", ref(m_page));
    m_builder.set(number, b);
}

QByteArray FormPdf::build() const
{
    // Works on a copy: the font, content and page objects never enter m_builder, so build() can
    // run again after more fields were added.
    PdfFixtures::PdfBuilder b = m_builder;
    QByteArray annots, fields;
    for (int n : m_widgets) annots += ref(n) + ' ';
    for (int n : m_roots) fields += ref(n) + ' ';
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const int content = b.addStream("", "BT /F1 12 Tf 72 760 Td (Form) Tj ET");
    b.set(m_page, "<< /Type /Page /Parent " + ref(m_pages) + " /MediaBox [0 0 612 792] /Contents " + ref(content) +
                      " /Resources << /Font << /F1 " + ref(font) + " >> >> /Annots [" + annots + "] >>");
    b.set(m_pages, "<< /Type /Pages /Kids [" + ref(m_page) + "] /Count 1 >>");
    b.set(m_catalog, "<< /Type /Catalog /Pages " + ref(m_pages) + " /AcroForm << /Fields [" + fields + "] " + acroFormEntries +
                         " >> " + catalogEntries + " >>");
    return b.build(m_catalog);
}

bool FormPdf::write(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray data = build();
    // A short write counts as failure too.
    return file.write(data) == data.size();
}

QByteArray widgetEntries(const FormPdf &pdf, double x, double y, double w, double h)
{
    return "/Type /Annot /Subtype /Widget /Rect [" + QByteArray::number(x) + ' ' + QByteArray::number(y) + ' ' +
           QByteArray::number(x + w) + ' ' + QByteArray::number(y + h) + "] /P " + ref(pdf.page());
}

QByteArray onOffAppearance(FormPdf &pdf, const QByteArray &on)
{
    const int onStream = pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 20 20 re f");
    const int offStream = pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "");
    return "<< /N << /" + on + ' ' + ref(onStream) + " /Off " + ref(offStream) + " >> >>";
}

QByteArray datasetsPacket(const QByteArray &data)
{
    return "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>" + data +
           "</xfa:data></xfa:datasets>";
}

} // namespace FormFixtures
