#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QToolButton;

namespace quenbrook {

// A row of segments of which one is selected. Segments that show only an image get their accessible
// names from their tool tips, so screen readers have something to say.
class ZMSegmentedControl : public QWidget {
    Q_OBJECT

  public:
    explicit ZMSegmentedControl(QWidget* parent = nullptr);

    // Replaces the segments: one per label (a label may be empty for an image-only segment); tool tips
    // by index, missing ones empty. Accessible names follow the tool tips.
    void setSegments(const QStringList& labels, const QStringList& toolTips = {});
    int segmentCount() const;
    QToolButton* segment(int index) const;

    int selectedSegment() const;
    void setSelectedSegment(int index);

    QString toolTipForSegment(int index) const;
    void setToolTipForSegment(const QString& toolTip, int index);

    // Every segment with a tool tip takes it as its accessible name.
    void updateAXDescriptionsFromTooltips();
    // Segment i takes name i, for the segments the list reaches.
    void setSegmentAXDescriptions(const QStringList& descriptions);

  Q_SIGNALS:
    void selectedSegmentChanged(int index);

  private:
    QButtonGroup* group_;
    QList<QToolButton*> segments_;
};

}  // namespace quenbrook
