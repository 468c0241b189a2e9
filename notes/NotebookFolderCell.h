#pragma once

#include "platform/ui/UITableViewCell.h"

#include <memory>

namespace daymark {

class UIImageView;
class UILabel;

// A row of the search's kinds: an icon above a short title. The lock icon
// is kept for folders that may be locked; the search leaves it hidden.
class NotebookFolderCell : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "NotebookFolderCell";
    static constexpr CGFloat kWidth = 70;
    static constexpr CGFloat kHeight = 58;

    NotebookFolderCell();

    const std::shared_ptr<UIImageView>& iconView() const { return m_iconView; }
    const std::shared_ptr<UIImageView>& lockView() const { return m_lockView; }
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }

private:
    std::shared_ptr<UIImageView> m_iconView;
    std::shared_ptr<UIImageView> m_lockView;
    std::shared_ptr<UILabel> m_titleLabel;
};

}
