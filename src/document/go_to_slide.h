#pragma once
// The jump to a slide that text links make: it acts on the document the player plays, which the
// player announces here. Time lines that follow an object no slide holds read the answer that document kept.
class DS_SlideShow_Light;

// The document that GoToSlide acts on, and whose kept answers time lines follow (SetKeptAnswerLookup); null
// when none plays. Not owned.
void SetPlayingDocument(DS_SlideShow_Light* document);
DS_SlideShow_Light* PlayingDocument();

// Makes slide `index` of the playing document current and starts it with its fade-in. Ignored when no
// document plays or the index is not one of its slides.
void GoToSlide(int index);
