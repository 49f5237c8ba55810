#pragma once
// AcroForm PDF files for the form tests: one page whose widget annotations the test lists,
// field objects of any shape (kids, radio groups, choices, scripts as strings or streams),
// and AcroForm entries of one's own (/CO, /DR, /XFA).
//
//     FormFixtures::FormPdf pdf;
//     const int name = pdf.add("<< /FT /Tx /T (name) /V (Ann) " + FormFixtures::widgetEntries(pdf, 50, 700) + " >>");
//     pdf.root(name);
//     pdf.widget(name);
//     pdf.write(path);
//
// "%PAGE%" in a body becomes the page's reference.
#include "PdfFixtures.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace FormFixtures {

class FormPdf {
public:
    FormPdf();

    int page() const { return m_page; }
    int reserve() { return m_builder.reserve(); }
    int add(const QByteArray &body);
    void set(int number, const QByteArray &body);
    int addStream(const QByteArray &dictEntries, const QByteArray &data) { return m_builder.addStream(dictEntries, data); }

    // Lists the object in /Fields / in the page's /Annots.
    void root(int number) { m_roots << number; }
    void widget(int number) { m_widgets << number; }

    QByteArray acroFormEntries;   // written into the AcroForm dictionary as they are
    QByteArray catalogEntries;    // written into the catalog as they are

    QByteArray build() const;
    bool write(const QString &path) const;

private:
    PdfFixtures::PdfBuilder m_builder;
    int m_catalog, m_pages, m_page;
    QList<int> m_roots, m_widgets;
};

// "/Type /Annot /Subtype /Widget /Rect [x y x+w y+h] /P <page>".
QByteArray widgetEntries(const FormPdf &pdf, double x, double y, double w = 120, double h = 20);
// A normal appearance dictionary with the on-state `on` and "Off", each a small stream.
QByteArray onOffAppearance(FormPdf &pdf, const QByteArray &on);
// An XFA datasets packet with `data` inside xfa:data.
QByteArray datasetsPacket(const QByteArray &data);

} // namespace FormFixtures
