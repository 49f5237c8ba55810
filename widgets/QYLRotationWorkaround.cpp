/*
 * Forwards both orientation queries to the last widget of the stack, or answers with the base
 * class defaults.
 */
#include "widgets/QYLRotationWorkaround.h"

namespace RotationWorkaround {
namespace {
const QYLAutorotating *topScreen(const QList<QWidget *> &stack)
{
    // The cast gives null for a widget that does not derive from QYLAutorotating, the same as an
    // empty stack.
    return stack.isEmpty() ? nullptr : dynamic_cast<const QYLAutorotating *>(stack.last());
}
}

bool shouldAutorotate(const QList<QWidget *> &stack)
{
    const QYLAutorotating *top = topScreen(stack);
    return top ? top->shouldAutorotate() : QYLAutorotating().shouldAutorotate();
}

Qt::ScreenOrientations supportedInterfaceOrientations(const QList<QWidget *> &stack)
{
    const QYLAutorotating *top = topScreen(stack);
    return top ? top->supportedInterfaceOrientations() : QYLAutorotating().supportedInterfaceOrientations();
}
}
