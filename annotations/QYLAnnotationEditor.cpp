/*
 * Gives the base editor operations that do nothing, so each can be called on an editor class that
 * does not override it.
 */
#include "annotations/QYLAnnotationEditor.h"

QYLAnnotationEditor::QYLAnnotationEditor(QWidget *parent) : QWidget(parent) { }
QYLAnnotationEditor::~QYLAnnotationEditor() = default;
void QYLAnnotationEditor::doDone(QObject *) { }
void QYLAnnotationEditor::doCancel(QObject *) { }
void QYLAnnotationEditor::dismissEditor() { }
void QYLAnnotationEditor::updateFrame() { }
void QYLAnnotationEditor::showMenu() { }
void QYLAnnotationEditor::hideMenu() { }
