#pragma once

#include <memory>
#include <string>

namespace daymark {

class UIButton;
class UIImage;
class UIImageView;

// Loading a picture from the web into a view through the image download
// cache: the placeholder shows at once (or the picture, when the memory
// cache has it), the picture replaces it when it arrives. A later call on
// the same view wins over an earlier one still loading; a view that is
// gone gets nothing; a download that fails or does not decode leaves the
// placeholder. The button's picture is its image for the normal state.
void setImageWithURL(UIImageView& view, const std::string& url, std::shared_ptr<const UIImage> placeholder);
void setImageWithURL(UIButton& button, const std::string& url, std::shared_ptr<const UIImage> placeholder);

}
