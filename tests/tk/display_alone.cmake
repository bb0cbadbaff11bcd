# Window tests that need the X display to themselves: they read pixels back
# from the screen or move the keyboard focus, which another window test running
# beside them would disturb. Read by ctest after the tests are discovered.
set_tests_properties(
  TkLook.BlueCaptionsStayBlueUnderThePointer
  TkQuestions.PlainLettersAnswerEveryQuestionBox
  TkQuestions.LettersOutsideBoxesAreLeftToTheirWidgets
  TkNotice.NoPixelOfABoxIsTheNoticesRed
  TkPathBox.ReturnOpensTheTypedPathTabMovesOnAndTheBoxHoldsOneLine
  PROPERTIES RUN_SERIAL TRUE)
