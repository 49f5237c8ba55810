#pragma once
// The border dash patterns 1 to 3: the /BS /D arrays the annotation's border-style setter
// writes (QYLDashArrayForPattern): [4 4], [6 2], [6 10].
#include <QVariantList>

class QYLAnnotConstants {
public:
    static QVariantList dashPattern1();
    static QVariantList dashPattern2();
    static QVariantList dashPattern3();
};
