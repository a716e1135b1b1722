// The page's bilingual text (the minimal part the project files need).

export type Language = 'pl' | 'en';

/** A text in both languages, Polish first. */
export type TextPair = readonly [pl: string, en: string];

let language: Language = 'en';

export function currentLanguage(): Language {
  return language;
}

export function pickText(pair: readonly [string, string]): string {
  return language === 'en' ? pair[1] : pair[0];
}
