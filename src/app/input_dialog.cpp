/*
 * Builds the request rows from the field map and writes the answers back into a copy of it. order_
 * ties the two together: answer i belongs to label order_[i], so dic must keep its labels between
 * builder and show.
 */
#include "app/input_dialog.h"

#include <algorithm>

namespace tv {

InputDialog& InputDialog::builder(int nwidth) {
    order_.clear();
    for (const auto& [label, field] : dic) order_.push_back(label);
    // UTF-8 texts compared byte by byte are in code-point order.
    std::sort(order_.begin(), order_.end());
    request_ = InputRequest{title_, {}, nwidth};
    for (const auto& label : order_) {
        const InputField& f = dic.at(label);
        request_.rows.push_back({label, f.text, f.type == "password"});
    }
    return *this;
}

std::optional<InputFields> InputDialog::show() {
    if (request_.rows.empty() && !dic.empty()) builder(request_.width);
    std::optional<std::vector<std::string>> texts = showRequest(request_);
    // A count mismatch is treated like a cancelled dialog.
    if (!texts || texts->size() != order_.size()) {
        result.reset();
        return result;
    }
    InputFields out = dic;
    for (size_t i = 0; i < order_.size(); ++i) out[order_[i]].text = (*texts)[i];
    result = out;
    return result;
}

}  // namespace tv
