// The equality-check pairs: table-1 and table-2 field positions built up with
// the right-click menus of the two preview lists, shown in the pair list.
#pragma once

#include <string>
#include <vector>

namespace tv {

class PyWinDesign;

class TwoDatainListBox {
  public:
    TwoDatainListBox(PyWinDesign& app, int maxLength);

    // datalist[0]: positions in li_allFieldNameOfsheet1, datalist[1]: in
    // li_allFieldNameOfsheet2, each in the order added. Guarded by the
    // application's stateMutex; a match run copies it with pairs().
    std::vector<int> datalist[2];
    const int maxLength;

    void additem(int sheet, int index);
    void display();
    void removeitem(int sheet, const std::string& idx);
    void deleteitemgroup();
    struct Pairs {
        std::vector<int> sheet1, sheet2;
    };
    // "error" or "right". The pairs and both field lists are taken together,
    // after any refresh under way, and `checked` receives the pairs that were
    // checked, so that a run uses the very setting it checked.
    std::string checkitem(Pairs* checked = nullptr);
    void createMenu1();
    void createMenu2();
    void createMenu3();

    // A consistent copy of both lists.
    Pairs pairs() const;

  private:
    void createFieldMenu(int sheet);
    PyWinDesign& app_;
};

}  // namespace tv
