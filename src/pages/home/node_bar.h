#pragma once

#include <QWidget>

class Container;
class ElidedLabel;
class QLabel;

// The bottom row of the connect card: the chosen node with its flag,
// protocol, rate and last measured latency; a tap opens the node list.
class _NodeBar : public QWidget {
    Q_OBJECT
public:
    explicit _NodeBar(Container *container, QWidget *parent = nullptr);

    QString flagText() const;
    QString nameText() const;
    // The name as drawn: cut with an ellipsis to the room the row leaves.
    QString nameShownText() const;
    // Empty when hidden.
    QString protocolText() const;
    QString rateText() const;
    QString latencyText() const;
    QColor latencyColor() const;

    // Opens the node sheet as a bottom sheet.
    void _showSheet();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void rebuild();

    Container *m_container;
    QLabel *m_flag;
    ElidedLabel *m_name;
    QLabel *m_protocol;
    QLabel *m_rate;
    QLabel *m_latency;
};
