// Names every end-to-end test that passed only when run again, with what its failed runs threw, so
// an intermittent fault shows in the run's output instead of passing silently.
import { relative } from 'node:path';
import type { Reporter, TestCase } from 'vitest/node';

export default class RetryReport implements Reporter {
  private readonly retried: string[] = [];

  onTestCaseResult(testCase: TestCase): void {
    const { retryCount } = testCase.diagnostic() ?? { retryCount: 0 };
    if (retryCount > 0) {
      const result = testCase.result();
      const outcome = result.state === 'passed' ? 'passed on a retry' : 'failed every run';
      this.retried.push(`${relative(process.cwd(), testCase.module.moduleId)} > ${testCase.fullName}: ${outcome}`);
      const errors = 'errors' in result ? (result.errors ?? []) : [];
      for (const error of errors) this.retried.push(`    threw: ${error.message.split('\n').slice(0, 6).join('\n      ')}`);
    }
  }

  onTestRunEnd(): void {
    if (this.retried.length === 0) return;
    console.log(`\nRetried end-to-end tests (${this.retried.length}):`);
    for (const line of this.retried) console.log(`  ${line}`);
  }
}
